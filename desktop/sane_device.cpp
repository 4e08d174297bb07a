// SANE devices and their options.
#include "desktop/sane_device.h"

#include <QMutex>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Live sessions, guarded by g_sessionMutex: the first calls sane_init and the last calls
// sane_exit.
QMutex g_sessionMutex;
int g_sessions = 0;

const SANE_Option_Descriptor* descriptor(SANE_Handle handle, int index) {
  return handle ? sane_get_option_descriptor(handle, index) : nullptr;
}

}  // namespace

QString ScanDeviceInfo::label() const {
  QString text = name;
  const QString product = QStringList{vendor, model}.join(QLatin1Char(' ')).trimmed();
  if (!product.isEmpty()) text += QStringLiteral(" - ") + product;
  return text;
}

CSaneSession::CSaneSession() {
  QMutexLocker lock(&g_sessionMutex);
  // Post-increment: only the session that takes the count from 0 to 1 initialises; the reported
  // version is not used.
  if (g_sessions++ == 0) {
    SANE_Int version = 0;
    sane_init(&version, nullptr);
  }
}

CSaneSession::~CSaneSession() {
  QMutexLocker lock(&g_sessionMutex);
  if (--g_sessions == 0) sane_exit();
}

QList<ScanDeviceInfo> CSaneSession::listDevices() {
  QList<ScanDeviceInfo> devices;
  const SANE_Device** list = nullptr;
  // A failed query or a null list gives an empty result. The list is null-terminated and belongs
  // to SANE, so its strings are copied at once.
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return devices;
  for (int i = 0; list[i]; ++i) {
    devices.append({QString::fromUtf8(list[i]->name), QString::fromUtf8(list[i]->vendor),
                    QString::fromUtf8(list[i]->model), QString::fromUtf8(list[i]->type)});
  }
  return devices;
}

bool CSaneDevice::open(const QString& name, QString* error) {
  // Any open handle is closed first, so after a failed open the device is closed.
  close();
  SANE_Handle handle = nullptr;
  const SANE_Status status = sane_open(name.toUtf8().constData(), &handle);
  if (status != SANE_STATUS_GOOD || !handle) {
    if (error) *error = statusText(status);
    return false;
  }
  m_handle = handle;
  m_name = name;
  return true;
}

void CSaneDevice::close() {
  if (m_handle) sane_close(m_handle);
  m_handle = nullptr;
  m_name.clear();
}

QList<ScanOption> CSaneDevice::options() const {
  QList<ScanOption> result;
  SANE_Int count = 0;
  // Option 0 holds the number of options, itself included, so the loop runs over indexes 1 to
  // count - 1.
  if (!m_handle || sane_control_option(m_handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) {
    return result;
  }
  for (int index = 1; index < count; ++index) {
    const SANE_Option_Descriptor* d = descriptor(m_handle, index);
    if (!d) continue;
    ScanOption option;
    option.index = index;
    option.name = QString::fromUtf8(d->name ? d->name : "");
    option.title = QString::fromUtf8(d->title ? d->title : "");
    option.description = QString::fromUtf8(d->desc ? d->desc : "");
    option.type = d->type;
    option.unit = d->unit;
    option.capabilities = d->cap;
    option.constraint = d->constraint_type;
    if ((d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) && d->size > 0) {
      // size is in bytes: a 12-byte option with 4-byte words has count 3.
      option.count = d->size / int(sizeof(SANE_Word));
    }
    // Fixed-point words are converted with SANE_UNFIX so that ranges and word lists come out in
    // real units.
    auto toNumber = [d](SANE_Word word) { return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : double(word); };
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
      option.minimum = toNumber(d->constraint.range->min);
      option.maximum = toNumber(d->constraint.range->max);
      option.quantum = toNumber(d->constraint.range->quant);
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
      // The word list's first element is its length; the values sit at 1 to n.
      for (SANE_Word i = 1; i <= d->constraint.word_list[0]; ++i) {
        option.words.append(toNumber(d->constraint.word_list[i]));
      }
    } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
      // The string list ends at a null pointer.
      for (int i = 0; d->constraint.string_list[i]; ++i) {
        option.strings.append(QString::fromUtf8(d->constraint.string_list[i]));
      }
    }
    result.append(option);
  }
  return result;
}

int CSaneDevice::findOption(const QString& name) const {
  // Each call fetches every descriptor again and returns the first option with the name.
  for (const ScanOption& option : options()) {
    if (option.name == name) return option.index;
  }
  return -1;
}

QVariant CSaneDevice::value(int index) const {
  const SANE_Option_Descriptor* d = descriptor(m_handle, index);
  if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size <= 0) return QVariant();
  if (d->type == SANE_TYPE_BUTTON || d->type == SANE_TYPE_GROUP) return QVariant();
  // One zeroed byte beyond size keeps a string that fills the option terminated.
  std::vector<char> buffer(static_cast<size_t>(d->size) + 1, 0);
  if (sane_control_option(m_handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD) {
    return QVariant();
  }
  SANE_Word word = 0;
  // Only the first word is read, so an array gives its first element.
  if (d->type != SANE_TYPE_STRING) std::memcpy(&word, buffer.data(), sizeof word);
  switch (d->type) {
    case SANE_TYPE_BOOL:
      return QVariant(word != SANE_FALSE);
    case SANE_TYPE_INT:
      return QVariant(int(word));
    case SANE_TYPE_FIXED:
      return QVariant(SANE_UNFIX(word));
    case SANE_TYPE_STRING:
      return QVariant(QString::fromUtf8(buffer.data()));
    default:
      return QVariant();
  }
}

bool CSaneDevice::setValue(int index, const QVariant& value, SANE_Int* info, QString* error) {
  // Cleared first, so a caller sees 0 on any failure.
  if (info) *info = 0;
  const SANE_Option_Descriptor* d = descriptor(m_handle, index);
  if (!d) {
    if (error) *error = statusText(SANE_STATUS_INVAL);
    return false;
  }
  SANE_Status status = SANE_STATUS_GOOD;
  if (d->type == SANE_TYPE_BUTTON) {
    status = sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, nullptr, info);
  } else if (d->type == SANE_TYPE_STRING) {
    // The buffer is the option's size, at least 1; longer text is cut to size - 1 bytes so the
    // last byte stays zero.
    std::vector<char> buffer(static_cast<size_t>(std::max<SANE_Int>(d->size, 1)), 0);
    const QByteArray text = value.toString().toUtf8();
    std::memcpy(buffer.data(), text.constData(), std::min<size_t>(size_t(text.size()), buffer.size() - 1));
    status = sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, buffer.data(), info);
  } else if (d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
    SANE_Word word = 0;
    if (d->type == SANE_TYPE_BOOL) word = value.toBool() ? SANE_TRUE : SANE_FALSE;
    if (d->type == SANE_TYPE_INT) word = SANE_Word(value.toInt());
    // SANE_FIX scales by 65536: 2.5 becomes 163840.
    if (d->type == SANE_TYPE_FIXED) word = SANE_FIX(value.toDouble());
    // An array option gets the value in every element.
    const size_t count = static_cast<size_t>(std::max<SANE_Int>(d->size / SANE_Int(sizeof(SANE_Word)), 1));
    std::vector<SANE_Word> words(count, word);
    status = sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, words.data(), info);
  } else {
    // Groups and any other type cannot be set.
    status = SANE_STATUS_UNSUPPORTED;
  }
  if (status != SANE_STATUS_GOOD) {
    if (error) *error = statusText(status);
    return false;
  }
  return true;
}

// Looks the option up by name on every call. A missing or inactive option, a real 0 and a string
// that is not a number all give 0.
double CSaneDevice::number(const QString& name) const {
  const int index = findOption(name);
  if (index < 0) return 0;
  const QVariant current = value(index);
  return current.isValid() ? current.toDouble() : 0;
}

// sane_strstatus supplies the text for the status.
QString CSaneDevice::statusText(SANE_Status status) { return QString::fromUtf8(sane_strstatus(status)); }
