// The errors of the remoting layer.
#pragma once

#include <stdexcept>
#include <string>

namespace zembra::remoting {

class BodyWriter;

/// A message, or a value inside one, does not follow the wire format: truncated, oversized, an unknown
/// tag, text that is not UTF-8, bytes left over. Raised by every reader; never a crash, never an
/// allocation beyond the bytes at hand.
class MessageFormatError : public std::runtime_error {
 public:
  explicit MessageFormatError(const std::string& what) : std::runtime_error("message format error: " + what) {}
};

/// Passes a class name down to RemoteException from a derived library exception.
struct ClassNameTag {
  std::string name;
};

/// An exception that travels from the server to the caller: a class name, a message, and for the
/// exceptions of a service library its fields. The server sends any exception of this family with its
/// class name; other exceptions travel as the class "Exception" with their text. On the client the
/// proxy raises the library's own class when it knows the name, else a RemoteException.
class RemoteException : public std::runtime_error {
 public:
  RemoteException(std::string className, const std::string& message)
      : std::runtime_error(message), className_(std::move(className)) {}
  const std::string& className() const { return className_; }
  std::string message() const { return what(); }
  /// Writes the fields of a library exception in definition order (nothing for the others).
  virtual void writeFields(BodyWriter&) const {}

 private:
  std::string className_;
};

/// Class names of the errors that the remoting layer itself raises on the server.
namespace error_class {
inline constexpr const char* kGeneric = "Exception";
inline constexpr const char* kMessageFormat = "EMessageFormat";
inline constexpr const char* kUnknownService = "EUnknownService";
inline constexpr const char* kUnknownOperation = "EUnknownOperation";
inline constexpr const char* kInterfaceNotSupported = "EInterfaceNotSupported";
inline constexpr const char* kSignatureMismatch = "ESignatureMismatch";
}  // namespace error_class

}  // namespace zembra::remoting
