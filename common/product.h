// Product identification written into every PDF: the header comment line and
// the default Producer entry use the same text.
#pragma once

#define LUMETRA_PRODUCT_NAME "Lumetra PDF engine 1.0"
