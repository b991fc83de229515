#pragma once
// XmlDocument: a parsed XML answer of a storage service (libxml2), read by element paths.
//
// Parsing never touches the network (XML_PARSE_NONET), loads no DTD and substitutes no entity; a body
// larger than MAX_BYTES or one that is not well-formed gives an invalid document. Text() joins only the
// text and CDATA children of an element, so entity references (defined in an internal subset, say) are
// dropped instead of expanded. Not thread-safe; one document per answer.

#include <functional>
#include <string>
#include <string_view>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

class XmlDocument
{
public:
    static constexpr size_t MAX_BYTES = 16 << 20;

    explicit XmlDocument(std::string_view text);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    bool Valid() const { return m_doc != nullptr; }
    // The root element's local name; "" when invalid.
    std::string RootName() const;
    // The text of the first child element `name` of the root; "" when absent.
    std::string RootChildText(const std::string& name) const;
    // Calls `visit` for each child element `name` of `parent` (null: the root), in document order.
    void ForEachChild(xmlNode* parent, const std::string& name, const std::function<void(xmlNode*)>& visit) const;
    static std::string ChildText(xmlNode* parent, const std::string& name);
    static std::string Text(xmlNode* node);
    xmlNode* Root() const;

private:
    xmlDoc* m_doc = nullptr;
};
