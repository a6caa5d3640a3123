// Placeholder until the registry layout lands; remove when so/registry/ has sources.
