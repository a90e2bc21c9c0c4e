// Anchor of the module library; its content comes from kg_module.
