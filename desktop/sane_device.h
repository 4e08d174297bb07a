// One scanner reached through SANE: the device list, an open handle and its
// options. Every call blocks until the backend answers; one device is used
// by one thread at a time. The SANE library is initialised while a
// CSaneSession lives.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <sane/sane.h>

// A scanner of the device list.
struct ScanDeviceInfo {
  QString name;  // what sane_open takes, e.g. "test:0"
  QString vendor;
  QString model;
  QString type;
  // "name - vendor model" for lists.
  QString label() const;
};

// What an option of an open device is: its descriptor in Qt terms.
struct ScanOption {
  int index = 0;
  QString name;
  QString title;
  QString description;
  SANE_Value_Type type = SANE_TYPE_BOOL;
  SANE_Unit unit = SANE_UNIT_NONE;
  int count = 1;  // values of an int or fixed option (more than 1: an array)
  SANE_Int capabilities = 0;
  SANE_Constraint_Type constraint = SANE_CONSTRAINT_NONE;
  double minimum = 0;  // range constraint
  double maximum = 0;
  double quantum = 0;
  QList<double> words;  // word list constraint
  QStringList strings;  // string list constraint

  bool isActive() const { return SANE_OPTION_IS_ACTIVE(capabilities); }
  bool isSettable() const { return SANE_OPTION_IS_SETTABLE(capabilities); }
};

// Initialises SANE for its lifetime (nested sessions share one initialisation).
class CSaneSession {
 public:
  CSaneSession();
  ~CSaneSession();
  CSaneSession(const CSaneSession&) = delete;
  CSaneSession& operator=(const CSaneSession&) = delete;

  // The devices SANE reaches, local and over the network.
  static QList<ScanDeviceInfo> listDevices();
};

class CSaneDevice {
 public:
  CSaneDevice() = default;
  ~CSaneDevice() { close(); }
  CSaneDevice(const CSaneDevice&) = delete;
  CSaneDevice& operator=(const CSaneDevice&) = delete;

  // Opens the named device; false with the reason in error.
  bool open(const QString& name, QString* error);
  void close();
  bool isOpen() const { return m_handle != nullptr; }
  SANE_Handle handle() const { return m_handle; }
  const QString& name() const { return m_name; }

  // Every option but the option count (index 0), groups included.
  QList<ScanOption> options() const;
  // The index of the option called name, -1 when there is none.
  int findOption(const QString& name) const;

  // The current value: bool, int, double (fixed) or QString; the first
  // element of an array. Invalid for buttons, groups and inactive options.
  QVariant value(int index) const;
  // Sets the value (a button is pressed with any value); info receives the
  // backend's SANE_INFO_* flags. False with the reason in error.
  bool setValue(int index, const QVariant& value, SANE_Int* info, QString* error);

  // The value of the named numeric option, 0 when missing or inactive.
  double number(const QString& name) const;

  // The text of a SANE status.
  static QString statusText(SANE_Status status);

 private:
  SANE_Handle m_handle = nullptr;
  QString m_name;
};
