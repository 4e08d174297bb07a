// Walking a directory for image files.
#include "desktop/image_files.h"

#include "platform/directory.h"

#include <QFile>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

using DirectoryId = std::pair<dev_t, ino_t>;

// The walk is depth first, and walked collects the device and inode of each directory entered.
void walk(const std::string& directory, QStringList& paths, bool subdirectories, std::set<DirectoryId>& walked) {
  struct stat st {};
  // stat follows links, so a linked directory has its target's identity and a second visit is
  // refused; this ends loops. A path that cannot be stat'ed is skipped silently.
  if (stat(directory.c_str(), &st) != 0 || !walked.insert({st.st_dev, st.st_ino}).second) return;
  // A name that already ends in a slash, such as "/", gets no second one.
  const std::string prefix = directory.back() == '/' ? directory : directory + "/";
  for (const DirEntry& entry : dir_list(directory, "*.*")) {
    const std::string full = prefix + entry.name;
    if (entry.is_directory) {
      // A subdirectory's files are appended where it is met, before the entries listed after it.
      if (subdirectories) walk(full, paths, subdirectories, walked);
    } else if (IsAcceptedImage(QFile::decodeName(full.c_str()))) {
      paths.append(QFile::decodeName(full.c_str()));
    }
  }
}

}  // namespace

bool IsAcceptedImage(const QString& path) {
  static const char* const kExtensions[] = {".tif", ".tiff", ".jpg", ".jpeg", ".bmp", ".gif", ".pcd", ".pcx",
                                            ".png", ".psd",  ".tga", ".pic",  ".pnm", ".ppm", ".xbm", ".dcx"};
  // Only the last component is examined, so a dot in a directory name does not count: "a.b/scan"
  // has no extension and is rejected.
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return false;
  // The extension keeps its dot. For example, "page.TIF" gives ".TIF", which matches ".tif"
  // without regard to case.
  const QString extension = name.mid(dot);
  for (const char* accepted : kExtensions) {
    if (extension.compare(QLatin1String(accepted), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

int ScanImageFiles(const QString& directory, QStringList& paths, bool subdirectories) {
  // When subdirectories is set the existing entries are kept, and the count returned includes
  // them.
  if (!subdirectories) paths.clear();
  if (directory.isEmpty()) return 0;
  std::set<DirectoryId> walked;
  // The name is turned into the local file-name encoding for the POSIX calls, and walk decodes
  // each found path back.
  walk(QFile::encodeName(directory).toStdString(), paths, subdirectories, walked);
  return static_cast<int>(paths.size());
}
