// The scanner options dialog.
#include "desktop/scanner_options_dlg.h"

#include "desktop/img_scan.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

namespace {

// Maps a SANE option unit to the suffix shown after numbers in spin boxes and list items. Units
// without a case, such as none, get no suffix.
QString unitSuffix(SANE_Unit unit) {
  switch (unit) {
    case SANE_UNIT_PIXEL:
      return QStringLiteral(" px");
    case SANE_UNIT_BIT:
      return QStringLiteral(" bit");
    case SANE_UNIT_MM:
      return QStringLiteral(" mm");
    case SANE_UNIT_DPI:
      return QStringLiteral(" dpi");
    case SANE_UNIT_PERCENT:
      return QStringLiteral(" %");
    case SANE_UNIT_MICROSECOND:
      return QStringLiteral(" \u00b5s");
    default:
      return QString();
  }
}

// A number as the lists show it: integers without decimals.
QString numberText(double value) { return QString::number(value, 'g', 10); }

}  // namespace

// The scroll area is made in the initializer list and owned by the dialog once it is in the
// layout. rebuild runs after that because it fills the area.
CScannerOptionsDlg::CScannerOptionsDlg(CSaneDevice* device, CImgScan* scan, QWidget* parent)
    : QDialog(parent), m_device(device), m_scan(scan), m_scrollArea(new QScrollArea) {
  setWindowTitle(QStringLiteral("Scanner Options - %1").arg(device->name()));
  m_scrollArea->setWidgetResizable(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // The only button is Close, which emits rejected. It is routed to accept, so closing with it
  // gives an accepted result; changes are already applied by then.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_scrollArea, 1);
  layout->addWidget(buttons);
  rebuild();
  resize(520, 560);
}

// Builds a fresh form from the device's current option list and then swaps it in. Each editor is
// named after its option, and refreshEditor finds it by that name.
void CScannerOptionsDlg::rebuild() {
  auto* form = new QWidget;
  auto* layout = new QFormLayout(form);
  for (const ScanOption& option : m_device->options()) {
    // Group options carry no value and become bold heading rows. The title is escaped, so markup
    // in it shows as text.
    if (option.type == SANE_TYPE_GROUP) {
      auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(option.title.toHtmlEscaped()));
      layout->addRow(title);
      continue;
    }
    // Inactive options are hidden, and so are arrays (gamma tables and the
    // like), which no single control can edit.
    if (!option.isActive() || option.count > 1) continue;
    QWidget* editor = createEditor(option);
    // Types createEditor does not handle give null and are left out of the form.
    if (!editor) continue;
    editor->setObjectName(option.name);
    editor->setToolTip(option.description);
    editor->setEnabled(option.isSettable());
    // A button already shows the option title as its text, so its row has no label.
    layout->addRow(option.type == SANE_TYPE_BUTTON ? QString() : option.title + QLatin1Char(':'), editor);
  }
  // The old form may be the sender of the change that caused this.
  if (QWidget* old = m_scrollArea->takeWidget()) old->deleteLater();
  m_scrollArea->setWidget(form);
}

QWidget* CScannerOptionsDlg::createEditor(const ScanOption& option) {
  // The editor starts from the device's value at build time. Each lambda captures the option by
  // value, so it stays valid after the option list is replaced.
  const QVariant current = m_device->value(option.index);
  const QString suffix = unitSuffix(option.unit);
  switch (option.type) {
    case SANE_TYPE_BOOL: {
      auto* box = new QCheckBox;
      box->setChecked(current.toBool());
      connect(box, &QCheckBox::toggled, this, [this, option](bool on) { applyValue(option, on); });
      return box;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
      if (option.constraint == SANE_CONSTRAINT_WORD_LIST) {
        auto* combo = new QComboBox;
        for (double word : option.words) combo->addItem(numberText(word) + suffix, word);
        // findData gives -1 when the current value is not in the word list, which leaves the combo
        // with nothing selected. This happens before the connect, so nothing is sent to the
        // device.
        combo->setCurrentIndex(combo->findData(current.toDouble()));
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, option, combo](int index) { applyValue(option, combo->itemData(index)); });
        return combo;
      }
      const bool ranged = option.constraint == SANE_CONSTRAINT_RANGE;
      if (option.type == SANE_TYPE_INT) {
        auto* spin = new QSpinBox;
        // Without a range constraint the spin box spans the whole int range. A quantum below 1
        // (SANE uses 0 for none) gives a step of 1.
        spin->setRange(ranged ? int(option.minimum) : INT_MIN, ranged ? int(option.maximum) : INT_MAX);
        spin->setSingleStep(ranged && option.quantum >= 1 ? int(option.quantum) : 1);
        spin->setSuffix(suffix);
        spin->setValue(current.toInt());
        // With keyboard tracking off, valueChanged fires when typing is finished, not at each
        // keystroke. Partial numbers such as "3" on the way to "300" never reach the device.
        spin->setKeyboardTracking(false);
        connect(spin, &QSpinBox::valueChanged, this, [this, option](int value) { applyValue(option, value); });
        return spin;
      }
      auto* spin = new QDoubleSpinBox;
      // A fixed-point option with a whole-number quantum, e.g. 1 mm, shows no decimals. Otherwise
      // two decimals are shown, with a step of 0.1 when there is no positive quantum. Unranged
      // values are bounded to -32768..32767.
      spin->setDecimals(ranged && option.quantum >= 1 ? 0 : 2);
      spin->setRange(ranged ? option.minimum : -32768.0, ranged ? option.maximum : 32767.0);
      spin->setSingleStep(ranged && option.quantum > 0 ? option.quantum : 0.1);
      spin->setSuffix(suffix);
      spin->setValue(current.toDouble());
      spin->setKeyboardTracking(false);
      connect(spin, &QDoubleSpinBox::valueChanged, this, [this, option](double value) { applyValue(option, value); });
      return spin;
    }
    case SANE_TYPE_STRING: {
      if (option.constraint == SANE_CONSTRAINT_STRING_LIST) {
        auto* combo = new QComboBox;
        combo->addItems(option.strings);
        combo->setCurrentIndex(option.strings.indexOf(current.toString()));
        // currentTextChanged passes the new string itself, which is the value sent for string
        // options.
        connect(combo, &QComboBox::currentTextChanged, this,
                [this, option](const QString& text) { applyValue(option, text); });
        return combo;
      }
      auto* edit = new QLineEdit(current.toString());
      // editingFinished fires on Return or loss of focus, so the text is sent once per edit rather
      // than per keystroke.
      connect(edit, &QLineEdit::editingFinished, this, [this, option, edit] { applyValue(option, edit->text()); });
      return edit;
    }
    case SANE_TYPE_BUTTON: {
      auto* button = new QPushButton(option.title);
      // A button option takes no value, so it is sent an empty QVariant.
      connect(button, &QPushButton::clicked, this, [this, option] { applyValue(option, QVariant()); });
      return button;
    }
    default:
      return nullptr;
  }
}

void CScannerOptionsDlg::applyValue(const ScanOption& option, const QVariant& value) {
  SANE_Int info = 0;
  QString error;
  // On failure the device's error is shown and the editor is reset to the device's current value,
  // so the form never keeps a value the device refused.
  if (!m_device->setValue(option.index, value, &info, &error)) {
    QMessageBox::warning(this, QStringLiteral("Lumetra"),
                         QStringLiteral("%1 cannot be set: %2").arg(option.title, error));
    refreshEditor(option);
    return;
  }
  // Only accepted values are recorded. They are read back from the device because SANE lets a
  // device store a nearby value instead of the one asked for.
  if (option.type != SANE_TYPE_BUTTON) m_scan->recordOptionValue(option.name, m_device->value(option.index));
  // A reload request means other options' activity or constraints may have changed, so the whole
  // form is built anew.
  if (info & SANE_INFO_RELOAD_OPTIONS) {
    // Built again once the editor that sent the change has returned.
    QTimer::singleShot(0, this, &CScannerOptionsDlg::rebuild);
  } else {
    // Otherwise only this editor is updated, which shows any value the device adjusted.
    refreshEditor(option);
  }
}

void CScannerOptionsDlg::refreshEditor(const ScanOption& option) {
  QWidget* form = m_scrollArea->widget();
  QWidget* editor = form ? form->findChild<QWidget*>(option.name) : nullptr;
  if (!editor) return;
  const QVariant current = m_device->value(option.index);
  // Blocking signals keeps the new shown value from being sent back to the device through
  // applyValue.
  const QSignalBlocker blocker(editor);
  // The casts are tried in turn, and only the one matching the editor's class succeeds.
  if (auto* box = qobject_cast<QCheckBox*>(editor)) box->setChecked(current.toBool());
  if (auto* spin = qobject_cast<QSpinBox*>(editor)) spin->setValue(current.toInt());
  if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) spin->setValue(current.toDouble());
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setText(current.toString());
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // String combos are matched by text and number combos by their stored value. No match clears
    // the selection.
    const int index =
        option.type == SANE_TYPE_STRING ? combo->findText(current.toString()) : combo->findData(current.toDouble());
    combo->setCurrentIndex(index);
  }
}
