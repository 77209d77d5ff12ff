#include "ProgramEntry.h"
#include "Unit1.h"

// The command line is not the program's business.
int main(int, char**)
{
    return ProgramEntry(Form1);
}
