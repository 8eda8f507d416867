#pragma once
// The shapes in which agents write a label and its secret, each a table of texts and what the
// redactor (home folder /Users/alice, full name Alice Smith) stores of them: the secret goes and
// the words around it stay. Each table ends with texts that try to break its rule: prose, and
// shapes near it, that stay whole.
#include <string>
#include <vector>

struct ShapeCase {
    std::string input;
    std::string expected;
};

struct Shape {
    std::string name;
    std::vector<ShapeCase> cases;
};

const std::vector<Shape>& labelShapes();
