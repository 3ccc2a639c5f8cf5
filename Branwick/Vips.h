#pragma once

// The process-wide libvips set-up shared by everything in Branwick that decodes or encodes with it,
// and an owner for vips object references.
// ensureVipsStarted() may be called from any thread; VipsRef is used by one thread at a time.

#include <vips/vips.h>

#include <utility>

namespace Branwick {

// Starts libvips once for the whole process and answers whether it is usable. Parallelism comes from
// our own workers, so vips runs single-threaded with a small operation cache, and only the loaders of
// the photo formats we catalogue may run: the others (ImageMagick, PDF, SVG, vips' own format...)
// are a large attack surface for files nobody imports as photos.
// configureProcess() starts it from main(); the calls before each use only guard code that runs
// without one of our mains (the fuzz targets), since the loader restrictions must always hold.
bool ensureVipsStarted();

// Owns one reference to a vips object (an image or a source).
template <class T> class VipsObjectRef {
public:
    VipsObjectRef() = default;
    explicit VipsObjectRef(T* object)
        : m_object(object)
    {
    }
    ~VipsObjectRef() { reset(); }
    VipsObjectRef(const VipsObjectRef&) = delete;
    VipsObjectRef& operator=(const VipsObjectRef&) = delete;
    VipsObjectRef(VipsObjectRef&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    VipsObjectRef& operator=(VipsObjectRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // Where a vips operation writes its output; drops what was held before.
    T** out()
    {
        reset();
        return &m_object;
    }
    void reset()
    {
        if (m_object)
            g_object_unref(m_object);
        m_object = nullptr;
    }
    void swap(VipsObjectRef& other) { std::swap(m_object, other.m_object); }

private:
    T* m_object = nullptr;
};

using VipsRef = VipsObjectRef<VipsImage>;
using VipsSourceRef = VipsObjectRef<VipsSource>;

} // namespace Branwick
