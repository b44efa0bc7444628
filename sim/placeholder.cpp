// virtual module
