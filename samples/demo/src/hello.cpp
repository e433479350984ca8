#include <cstdio>

int main() {
    std::puts("hello from the kivzip sample");
    return 0;
}
