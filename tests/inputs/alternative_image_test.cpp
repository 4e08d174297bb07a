// The replacement image of a TIFF page (pick_alternative_image) with the
// user's ".BKI" file beside the page: read where it is, never changed or
// deleted; whatever is made for the page goes into its working directory.
#include "engine/page/image_to_page.h"
#include "engine/input/split_tiff.h"
#include "engine/page/work_dir.h"
#include "platform/tempfile.h"
#include "tests/images/fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The run's private directory lives in a temporary directory of its own for
// the whole test program (it is made once per process and removed at exit).
const std::string& private_root() {
  static test_support::TempDir root("alternative-image-run");
  static const std::string path = [] {
    setenv("TMPDIR", root.path().c_str(), 1);
    return root.path().string();
  }();
  return path;
}

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void bilevel_tiff(const std::string& path, int width, int height) {
  TiffSpec spec;
  spec.compression = COMPRESSION_CCITTFAX4;
  spec.photometric = PHOTOMETRIC_MINISWHITE;
  spec.bits = 1;
  ASSERT_TRUE(tiff_write(path, raster_bilevel(width, height), spec));
}

class AlternativeImage : public ::testing::Test {
 protected:
  void SetUp() override {
    private_root();
    bilevel_tiff(file("scan.tif"), 64, 40);
    bilevel_tiff(file("scan_pg_0.tif"), 64, 40);
    bilevel_tiff(file("scan_pg_0.BKI"), 32, 20);
    user_bki = test_support::read_file(file("scan_pg_0.BKI"));
  }
  std::string file(const std::string& name) const { return dir.file(name); }

  test_support::TempDir dir{"alternative-image"};
  std::string user_bki;
};

TEST_F(AlternativeImage, UsersReplacementIsReadWhereItIsAndKept) {
  struct Case {
    int mode;
    bool marker;
    bool made_in_work;  // the result is a file made for the page
  } cases[] = {{0, false, false}, {1, false, true}, {2, false, true}, {1, true, true}, {2, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.marker ? " with marker" : ""));
    if (c.marker) fs::copy_file(file("scan.tif"), file("scan.bk0"), fs::copy_options::overwrite_existing);
    const std::vector<std::string> before = listing(dir.path());

    WorkDir work;
    const std::string picked = pick_alternative_image(file("scan_pg_0.tif"), c.mode, &work, SplitOptions());
    ASSERT_FALSE(picked.empty());
    if (c.made_in_work) {
      EXPECT_TRUE(picked.starts_with(work.path + "/")) << picked;
      EXPECT_TRUE(fs::exists(picked)) << picked;
    } else {
      EXPECT_EQ(picked, file("scan_pg_0.BKI"));
    }
    EXPECT_EQ(listing(dir.path()), before) << "nothing made beside the page";
    EXPECT_EQ(test_support::read_file(file("scan_pg_0.BKI")), user_bki);

    const std::string made = work.path;
    work_dir_remove(&work);
    EXPECT_TRUE(made.empty() || !fs::exists(made)) << made;
    EXPECT_EQ(test_support::read_file(file("scan_pg_0.BKI")), user_bki);
  }
}

}  // namespace
