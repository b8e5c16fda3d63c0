#include "graph/vr/VolumeRendering.h"

namespace QsVR
{
QsVolumeRendering::QsVolumeRendering() = default;

QsVolumeRendering::~QsVolumeRendering() { cleanup(); }

bool QsVolumeRendering::init() { return false; }

void QsVolumeRendering::cleanup() { m_enabled = false; }

void QsVolumeRendering::setSizeChanged() {}

void QsVolumeRendering::setInteractive(bool) {}

void QsVolumeRendering::enable(bool on) { m_enabled = on; }

}  // namespace QsVR
