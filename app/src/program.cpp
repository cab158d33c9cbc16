#include "app/program.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QTableView>

#include "app/about_window.h"
#include "app/catalogue_window.h"
#include "app/help.h"
#include "app/info_window.h"
#include "app/lock_window.h"
#include "app/main_window.h"
#include "app/media_info.h"
#include "app/preview_pane.h"
#include "app/sheet_window.h"
#include "app/update_window.h"
#include "component/zivavuzov.h"
#include "platform/files.h"
#include "ui/dialog_service.h"
#include "ui/skin_manager.h"

namespace app {

void UseInterfaceFont() {
  ui::SkinManager::UseBaseStyle();
  const QStringList families = QFontDatabase::families();
  for (const char* name : {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei"}) {
    if (families.contains(QString::fromUtf8(name))) {
      QFont font(QString::fromUtf8(name));
      font.setPointSize(9);
      QApplication::setFont(font);
      return;
    }
  }
}

Program::Program(ui::DialogService& dialogs) : dialogs_(dialogs) {
  QApplication::setApplicationName(QStringLiteral("voderave"));
  QGuiApplication::setDesktopFileName(QStringLiteral("voderave"));
  form1_ = std::make_unique<TForm1>(dialogs);
  form1_->FormCreate();
  form4_ = std::make_unique<TForm4>(dialogs, form1_.get());
  form5_ = std::make_unique<TForm5>(dialogs, form1_.get());
  form6_ = std::make_unique<TForm6>(dialogs, form1_.get());
  form7_ = std::make_unique<TForm7>(dialogs, form1_.get());
  form8_ = std::make_unique<TForm8>(dialogs, form1_.get());
  form9_ = std::make_unique<TForm9>(dialogs, form1_.get());
  ConnectHelpMenu(*form1_, *form4_, *form6_, dialogs);
}

// The main window's close steps run first (nothing reaches a window being destroyed); then the
// secondary windows go, children of the main window, and the main window last.
Program::~Program() {
  form1_->Shutdown();
  preview_.reset();
  form9_.reset();
  form8_.reset();
  form7_.reset();
  form6_.reset();
  form5_.reset();
  form4_.reset();
  form1_.reset();
}

}  // namespace app
