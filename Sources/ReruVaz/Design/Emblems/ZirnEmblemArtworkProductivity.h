#pragma once

#include "ReruVaz/Design/Emblems/ZirnAppIdentity.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemShape.h"

class QPainter;

// The emblems of the productivity family: positions 0 to 26.
namespace reruvaz::ZirnEmblemArtworkProductivity {

// Draws the identity's emblem and returns true when it belongs to this family; otherwise draws
// nothing and returns false.
bool draw(ZirnAppIdentity identity, QPainter& painter, const ZirnEmblemTone& tone);
// The identity's shape list, or none outside the family.
const emblem::Shapes* shapes(ZirnAppIdentity identity);

} // namespace reruvaz::ZirnEmblemArtworkProductivity
