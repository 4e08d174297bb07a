// Link texts.
#include "desktop/hyper_link_static.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>

namespace {

// Shell error codes the warning distinguishes.
const int kFileNotFound = 2;
// openTarget passes the file-not-found code for a missing local file and the no-association code
// in every other case.
const int kNoAssociation = 31;

}  // namespace

// The opener may be empty. In that case every click ends in the warning.
CHyperLinkStatic::CHyperLinkStatic(const QString& text, const QUrl& target, UrlOpener opener, QWidget* parent)
    : QLabel(text, parent), m_target(target), m_opener(std::move(opener)) {
  setCursor(Qt::PointingHandCursor);
  QFont linkFont = font();
  linkFont.setUnderline(true);
  setFont(linkFont);
  QPalette colors = palette();
  // The text takes the palette's link colour; together with the underline and the pointing cursor
  // it looks like a link.
  colors.setColor(QPalette::WindowText, colors.color(QPalette::Link));
  setPalette(colors);
  setToolTip(target.toDisplayString());
}

// A code without its own text falls to the default. For example, 7 gives "Unknown Error (7)
// occurred."
QString CHyperLinkStatic::errorText(int code) {
  switch (code) {
    case 0:
      return QStringLiteral("The operating system is out\nof memory or resources.");
    case 2:
      return QStringLiteral("The specified file was not found.");
    case 3:
      return QStringLiteral("The specified path was not found.");
    case 5:
      return QStringLiteral("The operating system denied\naccess to the specified file.");
    case 8:
      return QStringLiteral("There was not enough memory to complete the operation.");
    case 11:
      return QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
    case 26:
      return QStringLiteral("A sharing violation occurred. ");
    case 27:
      return QStringLiteral("The filename association is\nincomplete or invalid.");
    case 28:
      return QStringLiteral("The DDE transaction could not\nbe completed because the request timed out.");
    case 29:
      return QStringLiteral("The DDE transaction failed.");
    case 30:
      return QStringLiteral(
          "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.");
    case 31:
      return QStringLiteral("There is no application associated\nwith the given filename extension.");
    case 32:
      return QStringLiteral("The specified dynamic-link library was not found.");
    default:
      return QString::asprintf("Unknown Error (%d) occurred.", code);
  }
}

bool CHyperLinkStatic::openTarget() {
  // Success is whatever the opener reports. Its own reason for a failure is not passed on.
  if (m_opener && m_opener(m_target)) return true;
  // The reason is inferred here. An absent local file counts as not found, while remote URLs and
  // existing files are reported as having no associated application.
  const bool missingFile = m_target.isLocalFile() && !QFileInfo::exists(m_target.toLocalFile());
  const QString reason = errorText(missingFile ? kFileNotFound : kNoAssociation);
  // The warning is parented to the top-level window rather than to the label.
  QMessageBox::warning(window(), QStringLiteral("Lumetra"), QStringLiteral("Unable to open hyperlink:\n\n") + reason);
  return false;
}

void CHyperLinkStatic::mouseReleaseEvent(QMouseEvent* event) {
  // The target opens only when the left button is released inside the label, so pressing and then
  // dragging out does nothing. Other buttons and releases go to QLabel.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    openTarget();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}
