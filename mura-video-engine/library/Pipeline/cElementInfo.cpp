/*
 * Plain storage for an element's name and kind: the setters take whatever they are given,
 * unchecked, and return true. Nothing here locks.
 */
#include "Pipeline/cElementInfo.h"

#include <utility>

namespace zolv::kel {

cElementInfo::cElementInfo(std::string elementName, int32_t elementKind)
    : name(std::move(elementName)), kind(elementKind)
{
}

std::string cElementInfo::getName() const { return name; }

int32_t cElementInfo::getKind() const { return kind; }

bool cElementInfo::setName(std::string elementName)
{
    name = std::move(elementName);
    return true;
}

bool cElementInfo::setKind(int32_t elementKind)
{
    kind = elementKind;
    return true;
}

} // namespace zolv::kel
