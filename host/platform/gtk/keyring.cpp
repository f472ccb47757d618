// The Secret Service (GNOME Keyring, KWallet, ...) through libsecret's asynchronous calls on the
// GTK main loop. The key is the secret of one item in the default collection, found by the
// attribute `application` (the application id); the model chosen with it is an attribute too.
#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/keyring.hpp"

namespace kestrava::platform {
namespace {

constexpr const char* secrets_bus_name = "org.freedesktop.secrets";
constexpr const char* label = "Kestrava: Gemini API key";
constexpr const char* no_service = "No system keyring is running (no Secret Service on the session bus).";
constexpr const char* no_bus = "No system keyring can be reached (no session bus).";

const SecretSchema* schema() {
  static const SecretSchema value = [] {
    SecretSchema made{};
    made.name = KESTRAVA_APP_ID;
    // Found by the application alone, whatever program of the desktop saved it.
    made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    made.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"model", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &value;
}

struct Attributes {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
  Attributes() { g_hash_table_insert(table, const_cast<char*>("application"), g_strdup(KESTRAVA_APP_ID)); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  ~Attributes() { g_hash_table_unref(table); }
};

std::string text_of(GError* error) {
  std::string text = error && error->message ? error->message : "the keyring gave no reason";
  return text;
}

bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// One operation in flight: its callback and the keyring's cancellable, freed when it answers or
// when the keyring, destroyed, cancelled it (then the callback is dropped).
template <typename Callback>
struct Pending {
  Callback done;
  GCancellable* cancellable;
  Pending(Callback callback, GCancellable* shared) : done(std::move(callback)), cancellable(g_object_ref(shared)) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() { g_object_unref(cancellable); }
};

template <typename Callback>
Pending<Callback>* take(gpointer data) {
  return static_cast<Pending<Callback>*>(data);
}

using StateDone = std::function<void(KeyringState)>;

// Whether the session bus has the Secret Service running, or can start it.
void check_service(GDBusConnection* bus, std::unique_ptr<Pending<StateDone>> pending);
void check_saved(std::unique_ptr<Pending<StateDone>> pending);

void bus_found(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<StateDone>> pending(take<StateDone>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    const bool dropped = cancelled(error);
    g_error_free(error);
    if (!dropped) pending->done({false, no_bus, false});
    return;
  }
  check_service(bus, std::move(pending));
  g_object_unref(bus);
}

void activatable_listed(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<StateDone>> pending(take<StateDone>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (!reply) {
    const bool dropped = cancelled(error);
    g_error_free(error);
    if (!dropped) pending->done({false, no_service, false});
    return;
  }
  GVariantIter* names = nullptr;
  const char* name = nullptr;
  bool found = false;
  g_variant_get(reply, "(as)", &names);
  while (g_variant_iter_loop(names, "&s", &name)) found = found || g_strcmp0(name, secrets_bus_name) == 0;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  if (found) {
    check_saved(std::move(pending));
  } else {
    pending->done({false, no_service, false});
  }
}

void owner_asked(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<StateDone>> pending(take<StateDone>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  } else {
    const bool dropped = cancelled(error);
    g_error_free(error);
    if (dropped) return;
  }
  if (owned) {
    check_saved(std::move(pending));
    return;
  }
  GCancellable* cancellable = pending->cancellable;
  g_dbus_connection_call(G_DBUS_CONNECTION(bus), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         cancellable, activatable_listed, pending.release());
}

void check_service(GDBusConnection* bus, std::unique_ptr<Pending<StateDone>> pending) {
  GCancellable* cancellable = pending->cancellable;
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", secrets_bus_name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         cancellable, owner_asked, pending.release());
}

void saved_searched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<StateDone>> pending(take<StateDone>(data));
  GError* error = nullptr;
  GList* items = secret_password_search_finish(result, &error);
  if (error) {
    const bool dropped = cancelled(error);
    const std::string problem = text_of(error);
    g_error_free(error);
    if (!dropped) pending->done({false, problem, false});
    return;
  }
  const bool saved = items != nullptr;
  g_list_free_full(items, g_object_unref);
  pending->done({true, "", saved});
}

// Whether an item is saved, without unlocking anything.
void check_saved(std::unique_ptr<Pending<StateDone>> pending) {
  Attributes attributes;
  GCancellable* cancellable = pending->cancellable;
  secret_password_searchv(schema(), attributes.table, SECRET_SEARCH_ALL, cancellable, saved_searched, pending.release());
}

using ReadDone = Keyring::Read;

void secret_retrieved(GObject* item, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<ReadDone>> pending(take<ReadDone>(data));
  GError* error = nullptr;
  SecretValue* value = secret_retrievable_retrieve_secret_finish(SECRET_RETRIEVABLE(item), result, &error);
  if (error) {
    const bool dropped = cancelled(error);
    const std::string problem = text_of(error);
    g_error_free(error);
    if (!dropped) pending->done(std::nullopt, problem);
    return;
  }
  if (!value) {
    pending->done(std::nullopt, "");
    return;
  }
  SavedKey saved;
  gsize length = 0;
  const gchar* secret = secret_value_get(value, &length);
  saved.key.assign(secret ? secret : "", secret ? length : 0);
  secret_value_unref(value);
  GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item));
  if (const auto* model = static_cast<const char*>(g_hash_table_lookup(attributes, "model"))) saved.model = model;
  g_hash_table_unref(attributes);
  pending->done(std::move(saved), "");
}

void found_to_read(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<ReadDone>> pending(take<ReadDone>(data));
  GError* error = nullptr;
  GList* items = secret_password_search_finish(result, &error);
  if (error) {
    const bool dropped = cancelled(error);
    const std::string problem = text_of(error);
    g_error_free(error);
    if (!dropped) pending->done(std::nullopt, problem);
    return;
  }
  // A keyring the user left locked (the prompt dismissed) gives nothing.
  GList* first = items;
  while (first && SECRET_IS_ITEM(first->data) && secret_item_get_locked(SECRET_ITEM(first->data))) first = first->next;
  if (!first) {
    g_list_free_full(items, g_object_unref);
    pending->done(std::nullopt, "");
    return;
  }
  GCancellable* cancellable = pending->cancellable;
  secret_retrievable_retrieve_secret(SECRET_RETRIEVABLE(first->data), cancellable, secret_retrieved, pending.release());
  g_list_free_full(items, g_object_unref);
}

using StepDone = Keyring::Done;

// Finishes a store or a clear: the problem, or an empty text.
std::string finished(gboolean (*finish)(GAsyncResult*, GError**), GAsyncResult* result, bool& dropped) {
  GError* error = nullptr;
  finish(result, &error);
  dropped = cancelled(error);
  std::string problem = error ? text_of(error) : "";
  if (error) g_error_free(error);
  return problem;
}

void stored(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<StepDone>> pending(take<StepDone>(data));
  bool dropped = false;
  const std::string problem = finished(secret_password_store_finish, result, dropped);
  if (!dropped) pending->done(problem);
}

struct Store {
  SavedKey saved;
  std::unique_ptr<Pending<StepDone>> pending;
  Store(SavedKey key, std::unique_ptr<Pending<StepDone>> step) : saved(std::move(key)), pending(std::move(step)) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() { wipe(saved.key); }
};

// A new key replaces the saved one: the old item goes first, as its model may differ.
void cleared_to_store(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Store> store(static_cast<Store*>(data));
  bool dropped = false;
  const std::string problem = finished(secret_password_clear_finish, result, dropped);
  if (dropped) return;
  if (!problem.empty()) {
    store->pending->done(problem);
    return;
  }
  Attributes attributes;
  g_hash_table_insert(attributes.table, const_cast<char*>("model"), g_strdup(store->saved.model.c_str()));
  GCancellable* cancellable = store->pending->cancellable;
  secret_password_storev(schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label, store->saved.key.c_str(),
                         cancellable, stored, store->pending.release());
}

void cleared(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<StepDone>> pending(take<StepDone>(data));
  bool dropped = false;
  const std::string problem = finished(secret_password_clear_finish, result, dropped);
  if (!dropped) pending->done(problem);
}

class SecretServiceKeyring final : public Keyring {
 public:
  SecretServiceKeyring() = default;
  SecretServiceKeyring(const SecretServiceKeyring&) = delete;
  SecretServiceKeyring& operator=(const SecretServiceKeyring&) = delete;
  ~SecretServiceKeyring() override {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }

  void state(std::function<void(KeyringState)> done) override {
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, bus_found, new Pending<StateDone>(std::move(done), cancellable_));
  }

  void read(Read done) override {
    Attributes attributes;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    secret_password_searchv(schema(), attributes.table, flags, cancellable_, found_to_read,
                            new Pending<ReadDone>(std::move(done), cancellable_));
  }

  void save(SavedKey saved, Done done) override {
    Attributes attributes;
    auto* store = new Store(std::move(saved), std::make_unique<Pending<StepDone>>(std::move(done), cancellable_));
    secret_password_clearv(schema(), attributes.table, cancellable_, cleared_to_store, store);
  }

  void forget(Done done) override {
    Attributes attributes;
    secret_password_clearv(schema(), attributes.table, cancellable_, cleared,
                           new Pending<StepDone>(std::move(done), cancellable_));
  }

 private:
  GCancellable* cancellable_ = g_cancellable_new();
};

}  // namespace

std::unique_ptr<Keyring> open_keyring() { return std::make_unique<SecretServiceKeyring>(); }

}  // namespace kestrava::platform
