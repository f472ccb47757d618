/* Prints the text on the X clipboard: what Ctrl+C copied in a window, as a user would paste it.
   Ends with status 1 when the clipboard holds no text. */
#include <gtk/gtk.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 2;
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!text) return 1;
  fputs(text, stdout);
  g_free(text);
  return 0;
}
