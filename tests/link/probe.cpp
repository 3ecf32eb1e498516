// A minimal loadable library built like the deliverables: it uses the core's
// array, object allocation of a class with virtual functions and a mutex, so
// that the link check proves these bring in no global constructor and no
// library beyond the allowed ones.
#include "brumo/core/nogc.h"
#include "brumo/core/string.h"
#include "brumo/core/sync.h"
#include "brumo/core/vec.h"

namespace probe {

// The out-of-line destructor is the key function: the abstract class's
// virtual table (with its pure-virtual slot) is emitted here.
class Shape {
public:
    virtual ~Shape();
    virtual int area() const = 0;
};

Shape::~Shape() = default;

class Square final : public Shape {
public:
    explicit Square(int side) noexcept : _side(side) { _mutex.lazyThreadSafeInitialization(); }
    ~Square() override { _mutex.destroy(); }
    int area() const override { return _side * _side; }
    brumo::UncheckedMutex& mutex() noexcept { return _mutex; }

private:
    int _side;
    brumo::UncheckedMutex _mutex;
};

}  // namespace probe

namespace {
using probe::Shape;
using probe::Square;

// Process-wide mutex: must need no constructor at load.
brumo::UncheckedMutex gProbeMutex;

}  // namespace

extern "C" __attribute__((visibility("default"))) int velto_link_probe_entry(int side) {
    gProbeMutex.lazyThreadSafeInitialization();
    gProbeMutex.lock();
    brumo::Vec<Shape*> shapes;
    for (int i = 0; i < side; ++i) shapes.append(brumo::mallocNew<Square>(i));
    int total = 0;
    for (Shape* shape : shapes) {
        auto* square = static_cast<Square*>(shape);
        if (square->mutex().tryLock()) {
            total += shape->area();
            square->mutex().unlock();
        }
    }
    brumo::String text;
    text.appendFormat("%d", total);
    for (Shape* shape : shapes) brumo::destroyAndFree(shape);
    gProbeMutex.unlock();
    return total + int(text.length());
}
