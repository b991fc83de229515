#include "ObjectStore/HttpStore/Helpers/AwsThreadPool.h"

#include <boost/asio/io_context.hpp>

void StopExecutorQueue(ThreadPool& executor)
{
    executor.GetIoContext().stop();
}
