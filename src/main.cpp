/*
 * Passes the process arguments to QuendaApp::main and returns its exit code.
 */
#include "app/shell/quendaapp.h"

int main(int argc, char** argv)
{
    return QuendaApp::main(argc, argv);
}
