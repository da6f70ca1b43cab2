// Entry of the conversion engine. The job driver is not wired in yet: until it
// is, the program runs no job and ends with exit code 0, which the server reads
// as "no result delivered".
int main()
{
    return 0;
}
