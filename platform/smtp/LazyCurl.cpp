// The few libcurl calls the mail client makes, resolved from the library
// when a mail is first sent: a program that never mails (most conversion
// jobs) does not load libcurl and the libraries it pulls in at start-up.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstddef>
#include <mutex>

namespace {

// Each pointer has the exact signature of the libcurl function it stands for, as the calls go
// through it unchecked. loaded is true only when all of them were found, so one test covers the
// whole table.
struct S_CurlApi {
  bool loaded = false;
  CURLcode (*globalInit)(long) = nullptr;
  CURL* (*easyInit)() = nullptr;
  // Keeps the ellipsis: a variadic function has to be called through a variadic type, or the
  // argument may be passed in the wrong place.
  CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easyPerform)(CURL*) = nullptr;
  void (*easyCleanup)(CURL*) = nullptr;
  const char* (*easyStrerror)(CURLcode) = nullptr;
  curl_mime* (*mimeInit)(CURL*) = nullptr;
  void (*mimeFree)(curl_mime*) = nullptr;
  curl_mimepart* (*mimeAddpart)(curl_mime*) = nullptr;
  CURLcode (*mimeType)(curl_mimepart*, const char*) = nullptr;
  CURLcode (*mimeEncoder)(curl_mimepart*, const char*) = nullptr;
  CURLcode (*mimeData)(curl_mimepart*, const char*, size_t) = nullptr;
  CURLcode (*mimeFiledata)(curl_mimepart*, const char*) = nullptr;
  CURLcode (*mimeHeaders)(curl_mimepart*, curl_slist*, int) = nullptr;
  curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
  void (*slistFreeAll)(curl_slist*) = nullptr;
};

template <typename F>
bool Resolve(void* library, const char* name, F& into) {
  // F is deduced from the field, so the cast always fits the field; nothing checks that the name
  // belongs to it.
  into = reinterpret_cast<F>(::dlsym(library, name));
  return into != nullptr;
}

// Loaded once; a library that cannot be loaded leaves every call failing
// as libcurl itself fails (null handles, CURLE_FAILED_INIT).
const S_CurlApi& Api() {
  static S_CurlApi api;
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a mail. The handle is
    // never closed, because the pointers must stay valid as long as the process runs.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      return;
    }
    S_CurlApi found;
    // The lookup goes through the library's handle, so it finds libcurl's functions and not the
    // functions of the same names defined below. The chain stops at the first missing symbol.
    found.loaded = Resolve(library, "curl_global_init", found.globalInit) &&
                   Resolve(library, "curl_easy_init", found.easyInit) &&
                   Resolve(library, "curl_easy_setopt", found.easySetopt) &&
                   Resolve(library, "curl_easy_perform", found.easyPerform) &&
                   Resolve(library, "curl_easy_cleanup", found.easyCleanup) &&
                   Resolve(library, "curl_easy_strerror", found.easyStrerror) &&
                   Resolve(library, "curl_mime_init", found.mimeInit) &&
                   Resolve(library, "curl_mime_free", found.mimeFree) &&
                   Resolve(library, "curl_mime_addpart", found.mimeAddpart) &&
                   Resolve(library, "curl_mime_type", found.mimeType) &&
                   Resolve(library, "curl_mime_encoder", found.mimeEncoder) &&
                   Resolve(library, "curl_mime_data", found.mimeData) &&
                   Resolve(library, "curl_mime_filedata", found.mimeFiledata) &&
                   Resolve(library, "curl_mime_headers", found.mimeHeaders) &&
                   Resolve(library, "curl_slist_append", found.slistAppend) &&
                   Resolve(library, "curl_slist_free_all", found.slistFreeAll);
    if (found.loaded) {
      // Published only when complete; after a partial find api keeps its null pointers and loaded
      // stays false. The attempt is not repeated.
      api = found;
    }
  });
  return api;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return Api().loaded ? Api().globalInit(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return Api().loaded ? Api().easyInit() : nullptr; }

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  // Returning here is fine without va_end, since the argument list has not been started.
  if (!Api().loaded) {
    return CURLE_FAILED_INIT;
  }
  va_list args;
  // The signature is libcurl's own. CURLoption's values all fit an int, so it
  // promotes to int unchanged; clang warns on any enum here.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
  va_start(args, option);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  CURLcode result = CURLE_OK;
  // The one argument is a long, a pointer or a file offset, by the
  // option's range.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    // C offers no way to pass "..." on, so the argument is read with its own type and handed over
    // anew. Callers must pass a real long, 1L and not 1, as va_arg reads a long.
    result = Api().easySetopt(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    // CURLOPT_URL, 10002, comes here, and so do the callback options from 20000 up.
    result = Api().easySetopt(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    // curl_off_t has 64 bits even where long has 32, so these options need a branch of their own.
    result = Api().easySetopt(curl, option, va_arg(args, curl_off_t));
  } else {
    // Blob options take a pointer to a curl_blob structure.
    result = Api().easySetopt(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLcode curl_easy_perform(CURL* curl) { return Api().loaded ? Api().easyPerform(curl) : CURLE_FAILED_INIT; }

void curl_easy_cleanup(CURL* curl) {
  // Without the library curl_easy_init gave out no handle, so nothing is left to release.
  if (Api().loaded) {
    Api().easyCleanup(curl);
  }
}

const char* curl_easy_strerror(CURLcode code) {
  // Still gives a usable text when nothing was loaded, so an error made from CURLE_FAILED_INIT
  // names the cause.
  return Api().loaded ? Api().easyStrerror(code) : "the mail library (libcurl.so.4) cannot be loaded";
}

curl_mime* curl_mime_init(CURL* easy) { return Api().loaded ? Api().mimeInit(easy) : nullptr; }

void curl_mime_free(curl_mime* mime) {
  if (Api().loaded) {
    Api().mimeFree(mime);
  }
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) { return Api().loaded ? Api().mimeAddpart(mime) : nullptr; }

CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
  return Api().loaded ? Api().mimeType(part, type) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding) {
  return Api().loaded ? Api().mimeEncoder(part, encoding) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
  return Api().loaded ? Api().mimeData(part, data, size) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart* part, const char* filename) {
  return Api().loaded ? Api().mimeFiledata(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_headers(curl_mimepart* part, curl_slist* headers, int takeOwnership) {
  // Without the library the list is not taken over, whatever takeOwnership says; after a failure
  // the caller still has to free it.
  return Api().loaded ? Api().mimeHeaders(part, headers, takeOwnership) : CURLE_FAILED_INIT;
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
  // A null result leaves the given list with the caller.
  return Api().loaded ? Api().slistAppend(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (Api().loaded) {
    Api().slistFreeAll(list);
  }
}

}  // extern "C"
