#include "Common/Encoding/ExecuteCommand.h"

#include <sstream>

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

int ExecuteCommand(const std::string& command, const std::vector<std::string>& arguments, std::string* output)
{
    try
    {
        Poco::Pipe pipe;
        Poco::ProcessHandle handle = Poco::Process::launch(command, arguments, nullptr, &pipe, &pipe);
        Poco::PipeInputStream in(pipe);
        char buffer[8192];
        while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
        {
            if (output)
                output->append(buffer, static_cast<size_t>(in.gcount()));
        }
        return handle.wait();
    }
    catch (const std::exception&)
    {
        return -1;
    }
}

int ExecuteCommand(const std::string& command, const std::string& arguments, std::string* output)
{
    std::istringstream in(arguments);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return ExecuteCommand(command, words, output);
}
