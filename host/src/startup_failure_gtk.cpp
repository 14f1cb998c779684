// The start-up failure message on GTK.
#include <gtk/gtk.h>

#include <cstdio>

#include "startup_failure.h"

namespace tendalia::host {

void report_startup_failure(const std::string& sentence, const std::string& title) {
  std::fprintf(stderr, "%s\n", sentence.c_str());
  std::fflush(stderr);
  // Also when the failure came before or from GTK's own start: without a display this is false.
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", sentence.c_str());
  // The program speaks Spanish whatever the system's language (GTK's own button would follow it).
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cerrar", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let the window system see the window go before the process ends.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace tendalia::host
