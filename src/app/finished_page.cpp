/* The finished page: the closing picture and Done, which ends the program. */
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>

#include "app/app.h"
#include "parts/page_parts.h"
#include "payload/png_image.h"

// Builds the wizard's last page, adding each widget to the group that begin_page opens until end()
// closes it. The header uses the shared icon, so icon_image must be set beforehand. Back and Next
// are inactive, leaving Done.
Fl_Group *finished_page;

Fl_Group *build_finished_page(void) {
  finished_page = begin_page();
  Fl_Box *final_box = new Fl_Box(FL_NO_BOX, 5, 65, 490, 242, nullptr);
  final_box->image(page_picture("final.png"));
  page_header("Finished", "All files were installed");
  footer_rule();
  footer_button(kBackX, "Back", back_cb)->deactivate();
  footer_button(kMiddleX, "Next", nullptr)->deactivate();
  forward_button(footer_button(kRightX, "Done", exit_cb));
  finished_page->end();
  return finished_page;
}
