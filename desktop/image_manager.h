// The monitor sheet's page "Lumetra Directory Monitor Tool": the list of
// directory pairs, Add, Delete, Modify, and whether images are deleted after
// their conversion.
#pragma once

#include "desktop/property_page.h"
#include "desktop/watch_pair.h"

#include <functional>

class QCheckBox;
class QTreeWidget;

class CImageManager : public CPropertyPage {
  Q_OBJECT

 public:
  explicit CImageManager(QWidget* parent = nullptr);

  void OnOK() override;

  // Asks for a pair, starting from the given one; false on Cancel. The
  // dialog CMonitorDirDlg by default.
  using PairQuestion = std::function<bool(WatchPair& pair)>;
  void setPairQuestion(PairQuestion question) { m_askPair = std::move(question); }

  QTreeWidget* list() const { return m_list; }
  QList<WatchPair> pairs() const;

 public slots:
  void OnAdd();
  void OnDelete();
  void OnModify();

 protected:
  void OnInitDialog() override;

 private:
  void appendRow(const WatchPair& pair);
  bool askPair(WatchPair& pair);

  QTreeWidget* m_list = nullptr;
  QCheckBox* m_erase = nullptr;
  PairQuestion m_askPair;
};
