#include <cstdio>

int main() {
    std::puts("Tessivane");
    return 0;
}
