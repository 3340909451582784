/*
 * Parses an HTML page with Gumbo and returns the text of each script element that has no src
 * attribute, in document order. The parse tree is owned by a unique_ptr whose deleter frees it
 * with the same default options it was parsed with. collect walks the tree depth first.
 */
#include "inline_scripts.hpp"

#include <gumbo.h>

#include <memory>
#include <stdexcept>

namespace kwenlo::assetgen {
namespace {

struct OutputFree {
  void operator()(GumboOutput* output) const {
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
};

// Joins only text, whitespace and CDATA children, so a script with no children gives an empty
// string.
std::string text_of(const GumboVector& children) {
  std::string text;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
        child->type == GUMBO_NODE_CDATA) {
      text += child->v.text.text;
    }
  }
  return text;
}

void collect(const GumboNode* node, std::vector<std::string>& out) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE &&
      node->type != GUMBO_NODE_DOCUMENT) {
    return;
  }
  const GumboVector& children =
      node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
  // Script elements are never descended into; each one without src adds exactly one entry, even an
  // empty <script></script>.
  if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_SCRIPT) {
    if (gumbo_get_attribute(&node->v.element.attributes, "src") == nullptr) {
      out.push_back(text_of(children));
    }
    return;
  }
  for (unsigned i = 0; i < children.length; ++i) {
    collect(static_cast<const GumboNode*>(children.data[i]), out);
  }
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::unique_ptr<GumboOutput, OutputFree> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()));
  if (!output) throw std::runtime_error("HTML parser failed");
  std::vector<std::string> scripts;
  collect(output->document, scripts);
  return scripts;
}

}  // namespace kwenlo::assetgen
