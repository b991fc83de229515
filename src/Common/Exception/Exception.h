#pragma once
// The exception vocabulary: every failure is thrown as a standard exception class E wrapped in
// ExceptionWrapper<E>. The wrapper is still an E (callers catch the concrete class) and also carries an
// ExceptionDetails record: the throw site (function signature, source path, line), the run-time type name
// and a list of extra values already converted to text.
//
// Throw with the macro, passing the variable part of a message as extra values:
//     VELOR_THROW(InvalidArgumentException("Unknown volmark"), volmarkId);
//
// Texts of one wrapped exception:
//     InnerWhat()    the message the exception was built with
//     ShortWhat()    message "\n" [ "Additional arguments: " a1 ", " a2 "\n" ]
//     DetailedWhat() "Exception in " file ":" line "\n" "Function: " fn "\n" "Type: " type "\n"
//                    "What: " message "\n" [ "Additional arguments: " ... "\n" ]
//     what()         DetailedWhat()
//
// Thread-safety: both texts are rendered once, when the exception is wrapped (and again only by Add, which
// the owning thread calls before it hands the object on). Reading them afterwards writes nothing, so one
// exception object may be read from many threads at once.

#include <cstdint>
#include <exception>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

class ExceptionDetails
{
public:
    enum Level
    {
        Short = 0,
        Detailed = 1,
    };

    virtual ~ExceptionDetails() = default;

    // Converts each value to text with its stream-output operator and appends it to the arguments.
    template <class... Args> void Add(const Args&... args)
    {
        (AddOne(args), ...);
        Render();
    }

    // Builds the text for `what` at `level` from this record; empty when no throw site was recorded.
    std::string FormatDetails(const char* what, Level level) const;

    const std::string& GetTypeName() const { return m_typeName; }
    const char* GetFunction() const { return m_function; }
    const char* GetFile() const { return m_file; }
    int32_t GetLine() const { return m_line; }
    const std::vector<std::string>& GetArguments() const { return m_arguments; }

protected:
    ExceptionDetails() = default;
    ExceptionDetails(const ExceptionDetails&) = default;
    ExceptionDetails& operator=(const ExceptionDetails&) = default;

    // Takes the type name, location and arguments of another record (texts are rendered anew).
    void CopyDetailsFrom(const ExceptionDetails& other);
    void SetOrigin(std::string typeName, const char* function, const char* file, int line);
    // Renders the short and detailed texts from the current fields.
    void Render();
    virtual const char* InnerMessage() const noexcept = 0;

    const std::string& ShortText() const { return m_shortText; }
    const std::string& DetailedText() const { return m_detailedText; }

private:
    template <class T> void AddOne(const T& value)
    {
        std::ostringstream os;
        os << value;
        m_arguments.push_back(std::move(os).str());
    }
    void AddOne(const std::string& value) { m_arguments.push_back(value); }
    void AddOne(const char* value) { m_arguments.emplace_back(value ? value : ""); }

    std::string m_shortText;
    std::string m_detailedText;
    std::string m_typeName;
    const char* m_function = nullptr;
    const char* m_file = nullptr;
    int32_t m_line = 0;
    std::vector<std::string> m_arguments;
};

class ExceptionWrapperBase : public ExceptionDetails
{
public:
    ~ExceptionWrapperBase() override = default;
    virtual const char* DetailedWhat() const noexcept = 0;
    virtual const char* ShortWhat() const noexcept = 0;
    virtual const char* InnerWhat() const noexcept = 0;
    virtual std::exception_ptr MakePtr() const = 0;
};

template <class E> class ExceptionWrapper : public E, public ExceptionWrapperBase
{
public:
    // Copies `e`; when `e` is itself a wrapped exception, keeps its type name, location and arguments.
    explicit ExceptionWrapper(const E& e) : E(e)
    {
        if (const auto* details = dynamic_cast<const ExceptionDetails*>(&e))
            CopyDetailsFrom(*details);
    }

    const char* what() const noexcept override { return DetailedWhat(); }
    const char* DetailedWhat() const noexcept override { return DetailedText().c_str(); }
    const char* ShortWhat() const noexcept override { return ShortText().c_str(); }
    const char* InnerWhat() const noexcept override { return this->E::what(); }
    std::exception_ptr MakePtr() const override { return std::make_exception_ptr(*this); }

    template <class T, class... Args>
    friend ExceptionWrapper<T> MakeExceptionWrapper(const T& e, const char* function, const char* file, int line,
                                                    const Args&... args);

private:
    const char* InnerMessage() const noexcept override { return this->E::what(); }
};

template <class E, class... Args>
ExceptionWrapper<E> MakeExceptionWrapper(const E& e, const char* function, const char* file, int line,
                                         const Args&... args)
{
    ExceptionWrapper<E> wrapper(e);
    wrapper.SetOrigin(typeid(e).name(), function, file, line);
    wrapper.Add(args...);
    return wrapper;
}

#define VELOR_THROW(exception, ...)                                                                                    \
    throw MakeExceptionWrapper((exception), __PRETTY_FUNCTION__, __FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// `e` as its wrapper record; std::bad_cast when `e` was not raised through MakeExceptionWrapper.
template <class E> const ExceptionWrapperBase& GetExceptionWrapper(const E& e)
{
    return dynamic_cast<const ExceptionWrapperBase&>(e);
}

template <class E> const char* GetExceptionInnerWhat(const E& e)
{
    if (const auto* w = dynamic_cast<const ExceptionWrapperBase*>(&e))
        return w->InnerWhat();
    return e.what();
}

template <class E> const char* GetExceptionShortWhat(const E& e)
{
    if (const auto* w = dynamic_cast<const ExceptionWrapperBase*>(&e))
        return w->ShortWhat();
    return e.what();
}

// prefix + the detailed (Detailed) or bare (Short) text of a wrapped exception, what() of any other
// std::exception, a thrown std::string as it is, or "unknown type". Never throws the rethrown error.
std::string GetExceptionMessage(const std::exception_ptr& error, const std::string& prefix = {},
                                ExceptionDetails::Level level = ExceptionDetails::Detailed);

// The exception currently being handled; never null (a plain std::exception when none is active).
std::exception_ptr CurrentExceptionFix(const std::exception& e);

std::ostream& operator<<(std::ostream& os, const std::exception& e);

// One failed HTTP exchange, rendered as the text block of HTTP failures. The text never carries
// credentials: the values of the Authorization, Proxy-Authorization, Cookie and Set-Cookie headers read
// "<redacted>", and a body longer than MAX_BODY_IN_TEXT bytes is cut there, with its size.
struct HttpErrorDetails
{
    static constexpr size_t MAX_BODY_IN_TEXT = 4096;

    struct Header
    {
        std::string name;
        std::string value;
    };

    std::string url;
    std::string method;
    int32_t statusCode = 0;
    std::vector<Header> headers;
    std::string body;

    std::string ToWhat() const;
};
