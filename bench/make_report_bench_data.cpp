// Makes the report benchmarks' data set (report_data.hpp) when it is missing, and tells its path.
#include "report_data.hpp"

#include <exception>
#include <iostream>

int main() {
    try {
        std::cout << zembra::bench::ReportBenchDatabase() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
