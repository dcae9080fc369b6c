// Library-wide definitions.
