// Working out the engine runs of Make PDF.
#include "desktop/make_pdf_plan.h"

#include <QFile>
#include <QSaveFile>

// Only the text after the last "/" is searched for a dot, so a dotted directory never matters:
// "/a.b/c" gives "c", "/x/p.tar.gz" gives "p.tar", and ".tif" gives "".
QString NameWithoutExtension(const QString& path) {
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

// An empty directory gives "/" + name, because "" does not end with "/".
QString JoinPath(const QString& directory, const QString& name) {
  if (directory.endsWith(QLatin1Char('/'))) return directory + name;
  return directory + QLatin1Char('/') + name;
}

namespace {

// The size guard keeps a lone "/" as it is, while "/scans//" becomes "/scans".
QString withoutTrailingSlash(QString directory) {
  while (directory.size() > 1 && directory.endsWith(QLatin1Char('/'))) directory.chop(1);
  return directory;
}

}  // namespace

MakePdfPlan PlanMakePdf(int makeMode, int saveMode, const QString& target, const QList<FileListEntry>& rows,
                        const QString& listDirectory) {
  MakePdfPlan plan;
  // An empty list yields a plan with no jobs and no list files.
  if (rows.isEmpty()) return plan;

  if (makeMode == 1) {
    for (const FileListEntry& row : rows) {
      const QString input = row.fullPath();
      const QString name = NameWithoutExtension(input) + QStringLiteral(".pdf");
      // saveMode 1 appends the name straight to the row's directory text, with no "/" added as
      // JoinPath would add.
      const QString output = saveMode == 1 ? row.texts[FileListEntry::kDirectory] + name : JoinPath(target, name);
      plan.jobs.append({input, output, false});
    }
    return plan;
  }

  if (makeMode == 2) {
    QString previous;
    for (qsizetype index = 0; index < rows.size(); ++index) {
      const FileListEntry& row = rows[index];
      const QString& directory = row.texts[FileListEntry::kDirectory];
      // A group starts at the first row and at each change of directory, so non-adjacent rows of
      // one directory form separate groups: directories A, A, B, A give list files vorlent000.ver,
      // vorlent002.ver and vorlent003.ver.
      if (plan.listFiles.isEmpty() || directory != previous) {
        previous = directory;
        const QString listPath =
            JoinPath(listDirectory, QStringLiteral("vorlent%1.ver").arg(index, 3, 10, QLatin1Char('0')));
        plan.listFiles.append({listPath, {}});
        const QString base = withoutTrailingSlash(directory);
        // "/scans/june/" becomes base "/scans/june", so the PDF is "june.pdf" in target, or
        // "/scans/june.pdf" with saveMode 1.
        const QString lastName = base.mid(base.lastIndexOf(QLatin1Char('/')) + 1);
        const QString output =
            saveMode == 1 ? base + QStringLiteral(".pdf") : JoinPath(target, lastName + QStringLiteral(".pdf"));
        plan.jobs.append({listPath, output, true});
      }
      // Each row goes to its group's list file, which is always the one appended last.
      plan.listFiles.last().lines.append(row.fullPath());
    }
    return plan;
  }

  // Combine mode; a stored save mode 1 (not offered there) counts as 2.
  ListFile list{JoinPath(listDirectory, QStringLiteral("vorlent.ver")), {}};
  for (const FileListEntry& row : rows) list.lines.append(row.fullPath());
  plan.listFiles.append(list);
  // In combine mode target is the PDF file itself, not a directory.
  plan.jobs.append({list.path, target, true});
  return plan;
}

bool WriteListFiles(const QList<ListFile>& listFiles) {
  for (const ListFile& list : listFiles) {
    QSaveFile file(list.path);
    // QSaveFile writes to a temporary file and replaces list.path only on commit, so a list file
    // that fails keeps its earlier content.
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Each path is written in the local 8-bit file name encoding, ended by a single "\n".
    for (const QString& line : list.lines) file.write(QFile::encodeName(line) + '\n');
    if (!file.commit()) return false;
  }
  return true;
}
