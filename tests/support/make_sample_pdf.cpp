// Writes the sample PDF that README's first command compresses: a large
// photograph drawn small on a page, as a scanner or a phone would leave it.
#include <iostream>

#include "PdfFactory.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make-sample-pdf <output.pdf>\n";
        return 2;
    }
    quorvel::test::write_photo_pdf(argv[1], 3000, 2000);
    return 0;
}
