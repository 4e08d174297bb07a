// The built-in CID fonts (never embedded), their character collections and
// the predefined CMaps they are used with.

#include "pdfwriter/text/font_data.h"

namespace {

// The Song face of the simplified Chinese collection; also the metrics of the
// six Chinese family names below.
#define STSONG_METRICS \
  PDF_GB1, 4, 857, -143, 857, 599, 91, 91, { -250, -143, 600, 857 }

}  // namespace

// Each row gives name, collection, FontDescriptor flags, ascender, descender, cap height, x
// height, stem V, stem H and bounding box, in thousandths of the text size. Flags 4 sets only the
// symbolic bit, and 6 adds the serif bit. The seven named faces and the six escaped Chinese names
// add up to the 13 of PDF_CID_FONTS, so a row added here needs that count raised too.
const PdfCidFontData pdf_cid_fonts[PDF_CID_FONTS] = {
    {"HeiseiKakuGo-W5", PDF_JAPAN1, 4, 752, -221, 737, 553, 114, 0, {-92, -250, 1010, 922}},
    {"HeiseiMin-W3", PDF_JAPAN1, 6, 723, -241, 709, 450, 69, 0, {-123, -257, 1001, 910}},
    {"HYGoThic-Medium", PDF_KOREA1, 6, 752, -271, 737, 553, 58, 0, {-6, -145, 1003, 880}},
    {"HYSMyeongJo-Medium", PDF_KOREA1, 6, 752, -271, 737, 553, 58, 0, {0, -148, 1001, 880}},
    {"MHei-Medium", PDF_CNS1, 6, 752, -271, 737, 553, 58, 0, {-45, -250, 1015, 887}},
    {"MSung-Light", PDF_CNS1, 6, 752, -271, 737, 553, 58, 0, {-160, -259, 1015, 888}},
    {"STSong-Light", STSONG_METRICS},
    // Chinese family names: their GBK bytes in the escaped form of a PDF
    // name, written into names exactly as stored.
    {"#B7#C2#CB#CE#5FGB2312", STSONG_METRICS},  // FangSong_GB2312
    {"#CB#CE#CC#E5", STSONG_METRICS},           // SimSun
    {"#C1#A5#CA#E9", STSONG_METRICS},           // LiSu
    {"#BF#AC#CC#E5#5FGB2312", STSONG_METRICS},  // KaiTi_GB2312
    {"#BA#DA#CC#E5", STSONG_METRICS},           // SimHei
    {"#D3#D7#D4#B2", STSONG_METRICS},           // YouYuan
};

#undef STSONG_METRICS

// Indexed by the collection constants, so the rows must stay in the order PDF_GB1, PDF_CNS1,
// PDF_JAPAN1, PDF_KOREA1. Each row gives the Ordering name and its Supplement number.
// PDF_ANY_COLLECTION (-1) has no row, so a caller must test for it before indexing.
const PdfCollectionData pdf_collections[4] = {
    {"GB1", 0},
    {"CNS1", 1},
    {"Japan1", 2},
    {"Korea1", 1},
};

// There are 12 GB1, 12 CNS1, 18 Japan1, 9 Korea1 and 2 Identity rows, 53 in all, matching
// PDF_CMAPS. cid_code_length reads these names by prefix: "Uni…" and "Identity…" names take
// two-byte codes throughout, and all others split by lead byte, so 0x41 is one code and 0xB0 0xA1
// is another.
const PdfCmapData pdf_cmaps[PDF_CMAPS] = {
    {"GB-EUC-H", PDF_GB1, 12},
    {"GB-EUC-V", PDF_GB1, 12},
    {"GBpc-EUC-H", PDF_GB1, 12},
    {"GBpc-EUC-V", PDF_GB1, 13},
    {"GBK-EUC-H", PDF_GB1, 13},
    {"GBK-EUC-V", PDF_GB1, 13},
    {"GBKp-EUC-H", PDF_GB1, 14},
    {"GBKp-EUC-V", PDF_GB1, 14},
    {"GBK2K-H", PDF_GB1, 14},
    {"GBK2K-V", PDF_GB1, 14},
    {"UniGB-UCS2-H", PDF_GB1, 13},
    {"UniGB-UCS2-V", PDF_GB1, 13},

    {"B5pc-H", PDF_CNS1, 12},
    {"B5pc-V", PDF_CNS1, 12},
    {"HKscs-B5-H", PDF_CNS1, 14},
    {"HKscs-B5-V", PDF_CNS1, 14},
    {"ETen-B5-H", PDF_CNS1, 12},
    {"ETen-B5-V", PDF_CNS1, 12},
    {"ETenms-B5-H", PDF_CNS1, 13},
    {"ETenms-B5-V", PDF_CNS1, 13},
    {"CNS-EUC-H", PDF_CNS1, 12},
    {"CNS-EUC-V", PDF_CNS1, 12},
    {"UniCNS-UCS2-H", PDF_CNS1, 13},
    {"UniCNS-UCS2-V", PDF_CNS1, 13},

    {"83pv-RKSJ-H", PDF_JAPAN1, 12},
    {"90ms-RKSJ-H", PDF_JAPAN1, 12},
    {"90ms-RKSJ-V", PDF_JAPAN1, 12},
    {"90msp-RKSJ-H", PDF_JAPAN1, 13},
    {"90msp-RKSJ-V", PDF_JAPAN1, 13},
    {"90pv-RKSJ-H", PDF_JAPAN1, 12},
    {"Add-RKSJ-H", PDF_JAPAN1, 12},
    {"Add-RKSJ-V", PDF_JAPAN1, 12},
    {"EUC-H", PDF_JAPAN1, 13},
    {"EUC-V", PDF_JAPAN1, 13},
    {"Ext-RKSJ-H", PDF_JAPAN1, 12},
    {"Ext-RKSJ-V", PDF_JAPAN1, 12},
    {"H", PDF_JAPAN1, 12},
    {"V", PDF_JAPAN1, 12},
    {"UniJIS-UCS2-H", PDF_JAPAN1, 13},
    {"UniJIS-UCS2-V", PDF_JAPAN1, 13},
    {"UniJIS-UCS2-HW-H", PDF_JAPAN1, 13},
    {"UniJIS-UCS2-HW-V", PDF_JAPAN1, 13},

    {"KSC-EUC-H", PDF_KOREA1, 12},
    {"KSC-EUC-V", PDF_KOREA1, 12},
    {"KSCms-UHC-H", PDF_KOREA1, 12},
    {"KSCms-UHC-V", PDF_KOREA1, 12},
    {"KSCms-UHC-HW-H", PDF_KOREA1, 13},
    {"KSCms-UHC-HW-V", PDF_KOREA1, 13},
    {"KSCpc-EUC-H", PDF_KOREA1, 12},
    {"UniKS-UCS2-H", PDF_KOREA1, 13},
    {"UniKS-UCS2-V", PDF_KOREA1, 13},

    {"Identity-H", PDF_ANY_COLLECTION, 12},
    {"Identity-V", PDF_ANY_COLLECTION, 12},
};
