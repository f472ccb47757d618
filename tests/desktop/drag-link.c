// A window that offers one link for dragging, as a browser's address bar does: the tests drag it
// onto the Kestrava window. Usage: drag-link ADDRESS (the window is titled "Link to drag").
#include <gtk/gtk.h>

static void give(GtkWidget *widget, GdkDragContext *context, GtkSelectionData *data, guint info, guint time,
                 gpointer address) {
  (void)widget, (void)context, (void)info, (void)time;
  gchar *uris[] = {address, NULL};
  if (!gtk_selection_data_set_uris(data, uris)) gtk_selection_data_set_text(data, address, -1);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) return 2;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Link to drag");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new(argv[1]));
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY | GDK_ACTION_LINK);
  gtk_drag_source_add_uri_targets(box);
  gtk_drag_source_add_text_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(give), argv[1]);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
