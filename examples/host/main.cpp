// The example host: exercises what the library has built so far, the way a host program would.
#include <iostream>

int main()
{
    std::cout << "velor example host: nothing to run yet" << std::endl;
    return 0;
}
