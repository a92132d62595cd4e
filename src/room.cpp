/*
 * Keeps two dimensions, both 0 at first, and multiplies them on demand.
 */
#include "room.h"

Room::Room() : width(0.0), length(0.0) {}

Room::~Room() {}

void Room::setLength(double newLength) { length = newLength; }

void Room::setWidth(double newWidth) { width = newWidth; }

double Room::calcArea() const { return width * length; }
