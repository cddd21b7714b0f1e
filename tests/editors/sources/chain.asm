; the include brings in a bad directive
##<lib/defs\.inc.
        STOP
