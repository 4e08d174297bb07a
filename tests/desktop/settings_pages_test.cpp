#include "tests/desktop/desktop_test_support.h"
class T : public QObject { Q_OBJECT };
LUMETRA_DESKTOP_TEST_MAIN(T)
#include "settings_pages_test.moc"
