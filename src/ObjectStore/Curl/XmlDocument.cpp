#include "ObjectStore/Curl/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

namespace
{
bool IsElement(xmlNode* node, const std::string& name)
{
    return node->type == XML_ELEMENT_NODE && node->name &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name.c_str()) == 0;
}

// libxml2 reports parse problems on stderr unless told otherwise.
void QuietErrors(void*, const char*, ...) {}
} // namespace

XmlDocument::XmlDocument(std::string_view text)
{
    if (text.empty() || text.size() > MAX_BYTES)
        return;
    xmlSetGenericErrorFunc(nullptr, &QuietErrors);
    // Neither XML_PARSE_NOENT nor XML_PARSE_DTDLOAD: entities stay references, external subsets unread.
    m_doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "answer.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (m_doc && !xmlDocGetRootElement(m_doc))
    {
        xmlFreeDoc(m_doc);
        m_doc = nullptr;
    }
}

XmlDocument::~XmlDocument()
{
    if (m_doc)
        xmlFreeDoc(m_doc);
}

xmlNode* XmlDocument::Root() const
{
    return m_doc ? xmlDocGetRootElement(m_doc) : nullptr;
}

std::string XmlDocument::RootName() const
{
    xmlNode* root = Root();
    return root && root->name ? reinterpret_cast<const char*>(root->name) : "";
}

std::string XmlDocument::RootChildText(const std::string& name) const
{
    return Root() ? ChildText(Root(), name) : std::string();
}

void XmlDocument::ForEachChild(xmlNode* parent, const std::string& name,
                               const std::function<void(xmlNode*)>& visit) const
{
    if (!parent)
        parent = Root();
    if (!parent)
        return;
    for (xmlNode* child = parent->children; child; child = child->next)
        if (IsElement(child, name))
            visit(child);
}

std::string XmlDocument::ChildText(xmlNode* parent, const std::string& name)
{
    for (xmlNode* child = parent->children; child; child = child->next)
        if (IsElement(child, name))
            return Text(child);
    return {};
}

std::string XmlDocument::Text(xmlNode* node)
{
    std::string text;
    for (xmlNode* child = node->children; child; child = child->next)
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            text += reinterpret_cast<const char*>(child->content);
    return text;
}
