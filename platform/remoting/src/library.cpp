/*
 * Carries a request to a service implementation and turns the outcome into an answer message; on
 * the calling side it turns an exception message back into a C++ exception. serveRequest() checks
 * the request against the library's tables, obtains the implementation and passes both to
 * invokeOperation(), which runs the operation and converts whatever it throws.
 */
#include "zembra/remoting/library.hpp"

#include <algorithm>

namespace zembra::remoting {

namespace {
// Linear search for the first item of that name. The result points into the table itself and is
// null when nothing matches.
template <class T>
const T* findByName(std::span<const T> items, std::string_view name) {
  auto it = std::find_if(items.begin(), items.end(), [&](const T& i) { return i.name == name; });
  return it == items.end() ? nullptr : &*it;
}
}  // namespace

const OperationInfo* ServiceInfo::findOperation(std::string_view operation) const { return findByName(operations, operation); }
const ServiceInfo* LibraryInfo::findService(std::string_view serviceName) const { return findByName(services, serviceName); }
const StructInfo* LibraryInfo::findStruct(std::string_view structName) const { return findByName(structs, structName); }
const ExceptionInfo* LibraryInfo::findException(std::string_view className) const { return findByName(exceptions, className); }

const ServiceInfo* LibraryInfo::findServiceByInterfaceUid(const Guid& interfaceUid) const {
  auto it = std::find_if(services.begin(), services.end(), [&](const ServiceInfo& s) { return s.interfaceUid == interfaceUid; });
  return it == services.end() ? nullptr : &*it;
}

// The operation reads its parameters from the request body and writes its result to a separate
// writer. The answer is built only after it returns, so a result half written before an exception
// is discarded.
Message invokeOperation(const ServiceInfo& info, const OperationInfo& operation, IService& service, const Message& request) {
  (void)info;
  try {
    BodyReader r(request.body);
    BodyWriter w;
    operation.invoke(service, r, w);
    Message answer = answerTo(request, MessageKind::Response);
    // decodeMessage() refuses this flag together with a body, so such an operation must write
    // nothing.
    if (operation.returnsNothing) answer.flags |= message_flags::kNoResult;
    answer.body = w.take();
    return answer;
  } catch (const RemoteException& e) {
    // Needs its own try: an exception thrown inside a handler is not caught by the handlers next
    // to it.
    try {
      return exceptionMessage(request, e.className(), e.what(), &e);
    } catch (const MessageFormatError& f) {  // fields that cannot be written: the class and text still go back
      return exceptionMessage(request, e.className(), e.what());
    }
  } catch (const MessageFormatError& e) {
    return exceptionMessage(request, error_class::kMessageFormat, e.what());
  } catch (const std::exception& e) {
    return exceptionMessage(request, error_class::kGeneric, e.what());
  } catch (...) {
    return exceptionMessage(request, error_class::kGeneric, "unknown error");
  }
}

// Checks kind, library and service, operation and signature in this order, and answers the first
// mismatch with an exception message. The body is not read before all of them fit.
Message serveRequest(const LibraryInfo& library, const Message& request, const ServiceSource& source) {
  if (request.kind != MessageKind::Request)
    return exceptionMessage(request, error_class::kMessageFormat, "a request was expected");
  // A wrong library name is answered in the same way as an unknown service.
  const ServiceInfo* service = request.library == library.name ? library.findService(request.interfaceName) : nullptr;
  if (!service || service->isAbstract)
    return exceptionMessage(request, error_class::kUnknownService,
                            "unknown service " + request.library + "." + request.interfaceName);
  const OperationInfo* operation = service->findOperation(request.messageName);
  if (!operation)
    return exceptionMessage(request, error_class::kUnknownOperation,
                            "unknown operation " + request.interfaceName + "." + request.messageName);
  // Stops a body written for other parameters from being read with this operation's layout.
  if (operation->signature != request.signature)
    return exceptionMessage(request, error_class::kSignatureMismatch,
                            "the client's definition of " + request.interfaceName + "." + request.messageName +
                                " differs from the server's");
  std::shared_ptr<IService> implementation;
  try {
    implementation = source(*service);
  } catch (const RemoteException& e) {
    return exceptionMessage(request, e.className(), e.what(), &e);
  } catch (const std::exception& e) {
    return exceptionMessage(request, error_class::kGeneric, e.what());
  }
  if (!implementation)
    return exceptionMessage(request, error_class::kUnknownService, "no implementation of " + request.interfaceName);
  return invokeOperation(*service, *operation, *implementation, request);
}

// Does not return normally: a class the library does not know is thrown as a plain RemoteException
// with its name and text.
void raiseRemoteException(const LibraryInfo& library, const Message& answer) {
  ExceptionBody e = readExceptionBody(answer);
  if (const ExceptionInfo* info = library.findException(e.className)) {
    BodyReader fields(e.fields);
    info->raise(e.text, fields);  // throws the library's class
  }
  throw RemoteException(e.className, e.text);
}

}  // namespace zembra::remoting
