#include "app/program.h"

#include "app/about_window.h"
#include "app/catalogue_window.h"
#include "app/info_window.h"
#include "app/lock_window.h"
#include "app/main_window.h"
#include "app/sheet_window.h"
#include "app/update_window.h"

namespace app {

Program::Program(ui::DialogService& dialogs) : dialogs_(dialogs) {
  form1_ = std::make_unique<TForm1>(dialogs);
  form4_ = std::make_unique<TForm4>(dialogs, form1_.get());
  form5_ = std::make_unique<TForm5>(dialogs, form1_.get());
  form6_ = std::make_unique<TForm6>(dialogs, form1_.get());
  form7_ = std::make_unique<TForm7>(dialogs, form1_.get());
  form8_ = std::make_unique<TForm8>(dialogs, form1_.get());
  form9_ = std::make_unique<TForm9>(dialogs, form1_.get());
}

// The secondary windows go first: they are children of the main window.
Program::~Program() {
  form9_.reset();
  form8_.reset();
  form7_.reset();
  form6_.reset();
  form5_.reset();
  form4_.reset();
  form1_.reset();
}

}  // namespace app
