// Entry of the conversion engine. The job driver is not wired in yet: until it
// is, the program runs no job and ends with exit code 0, which the server reads
// as "no result delivered".
#include <unistd.h>

#include "platform/process/EndWithParent.h"

int main()
{
    // A job belongs to the server that started it: the engine ends with it.
    (void)platform::EndWithParent(::getppid());
    return 0;
}
