// quenda-pdf-worker: reads one untrusted résumé PDF for Quenda in a process of its own,
// under a memory limit, so that a PDF built to exhaust memory ends this process only.
#include "pdfworker.h"

int main(int argc, char** argv)
{
    return runPdfWorker(argc, argv);
}
