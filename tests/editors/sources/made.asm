##:MOVE COPY #0, #1
        STOP
        MOVE(a, ])
