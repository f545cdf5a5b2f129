console.log("kavo fixture");
export const answer = 42;
