#pragma once
// Owning pointers to the runtime's objects, and handler objects made from C++ functions.
#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

#include "platform/win32/webview2.hpp"

namespace kestrava::platform::win32 {

// Holds one reference to a COM object declared in webview2.hpp.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() { reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com(Com&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Com& operator=(Com&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }

  // Takes a new reference to an object that someone else holds.
  static Com share(T* object) {
    Com held;
    if (object) object->vtbl->unknown.AddRef(object);
    held.object_ = object;
    return held;
  }

  void reset() {
    if (T* old = std::exchange(object_, nullptr)) old->vtbl->unknown.Release(old);
  }
  // For out-parameters: the callee hands over its reference.
  T** put() {
    reset();
    return &object_;
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Calls one of the object's methods: web_view.call(&WebViewVtbl::Navigate, address).
  template <class Method, class... Args>
  HRESULT call(Method method, Args&&... args) const {
    return (object_->vtbl->*method)(object_, std::forward<Args>(args)...);
  }

 private:
  T* object_ = nullptr;
};

// A handler object for the runtime, reference counted, whose Invoke runs a C++ function.
template <class... Args>
class Callback {
 public:
  using Interface = webview2::Handler<Args...>;

  // The new object carries one reference, which the caller passes on or releases.
  static Interface* make(const GUID& iid, std::function<HRESULT(Args...)> invoke) {
    return reinterpret_cast<Interface*>(new Callback(iid, std::move(invoke)));
  }

 private:
  Callback(const GUID& iid, std::function<HRESULT(Args...)> invoke) : iid_(iid), invoke_(std::move(invoke)) {}

  static Callback* self(Interface* object) { return reinterpret_cast<Callback*>(object); }

  static HRESULT STDMETHODCALLTYPE query(Interface* object, REFIID iid, void** out) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, self(object)->iid_)) {
      add_ref(object);
      *out = object;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(Interface* object) { return ++self(object)->references_; }
  static ULONG STDMETHODCALLTYPE release(Interface* object) {
    const ULONG left = --self(object)->references_;
    if (left == 0) delete self(object);
    return left;
  }
  static HRESULT STDMETHODCALLTYPE invoke(Interface* object, Args... args) { return self(object)->invoke_(args...); }

  static constexpr webview2::HandlerVtbl<Args...> vtbl{{query, add_ref, release}, invoke};

  const webview2::HandlerVtbl<Args...>* vtbl_ = &vtbl;  // first, as COM lays objects out
  GUID iid_;
  std::atomic<ULONG> references_{1};
  std::function<HRESULT(Args...)> invoke_;
};

// Hands a new handler to a runtime method that takes its own reference.
template <class... Args>
Com<webview2::Handler<Args...>> make_handler(const GUID& iid,
                                             std::type_identity_t<std::function<HRESULT(Args...)>> invoke) {
  Com<webview2::Handler<Args...>> handler;
  *handler.put() = Callback<Args...>::make(iid, std::move(invoke));
  return handler;
}

}  // namespace kestrava::platform::win32
