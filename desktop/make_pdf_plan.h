// What one Make PDF run does: the engine runs, each with its input (an image
// or a list file) and its output PDF, and the list files to write first.
// Worked out from a snapshot of the file list taken when the run starts.
#pragma once

#include "desktop/file_list_entry.h"

#include <QList>
#include <QString>
#include <QStringList>

struct EngineJob {
  QString input;   // an image, or a list file of listFiles
  QString output;  // the PDF to write
  bool listRun = false;
};

struct ListFile {
  QString path;
  QStringList lines;  // full paths, in list order
};

struct MakePdfPlan {
  QList<ListFile> listFiles;
  QList<EngineJob> jobs;
};

// makeMode 0 combines every row into one PDF at target; 1 writes one PDF per
// row; 2 one PDF per run of rows in the same directory (the rows must be in
// directory order). saveMode 1 puts each PDF beside its image (mode 1) or its
// directory (mode 2); otherwise target is the output directory of modes 1
// and 2. List files are named "vorlent.ver" (mode 0) and "vorlent" + the
// group's first row as "%03d" + ".ver" (mode 2) in listDirectory.
MakePdfPlan PlanMakePdf(int makeMode, int saveMode, const QString& target, const QList<FileListEntry>& rows,
                        const QString& listDirectory);

// The path's name without its extension (the text after its last "/" up to
// its last ".").
QString NameWithoutExtension(const QString& path);

// directory + "/" when it does not end with one + name.
QString JoinPath(const QString& directory, const QString& name);

// Writes each list file anew, one path and a line end per line. False, with
// the files written so far left, when one cannot be written.
bool WriteListFiles(const QList<ListFile>& listFiles);
