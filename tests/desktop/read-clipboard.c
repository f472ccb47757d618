/* Reads what the next copy puts on the X clipboard, as a user would paste it. It first holds the
   clipboard itself and prints "ready"; once another program takes the clipboard (the window's
   Ctrl+C), it prints the text that program offers. Ends with status 1 when that is no text.
   Waiting for the clipboard to change hands, rather than reading at once, is what makes a copy
   that the window has not finished yet, or the text of an earlier copy, impossible to read. */
#include <gtk/gtk.h>
#include <stdio.h>

static void offer_nothing(GtkClipboard* clipboard, GtkSelectionData* data, guint info, gpointer owner) {
  (void)clipboard, (void)info, (void)owner;
  gtk_selection_data_set_text(data, "", 0);
}

static void taken(GtkClipboard* clipboard, gpointer owner) {
  (void)clipboard, (void)owner;
  gtk_main_quit();
}

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 2;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetEntry text_target = {"UTF8_STRING", 0, 0};
  GObject* marker = g_object_new(G_TYPE_OBJECT, NULL);
  if (!gtk_clipboard_set_with_owner(clipboard, &text_target, 1, offer_nothing, taken, marker)) return 2;
  puts("ready");
  fflush(stdout);
  gtk_main();
  gchar* text = gtk_clipboard_wait_for_text(clipboard);
  if (!text) return 1;
  fputs(text, stdout);
  g_free(text);
  return 0;
}
