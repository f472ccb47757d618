// POSIX systems have no registry of content types that the server trusts; the built-in table
// decides.
#include "server/content_types.hpp"

namespace kestrava::server {

std::optional<std::string> registered_type(std::string_view) { return std::nullopt; }

}  // namespace kestrava::server
